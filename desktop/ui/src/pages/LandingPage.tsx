import { images } from "../settings";
import { PageHeader } from "../components/PageHeader";
import { SafeImage } from "../components/SafeImage";
import { StepsCard } from "../components/StepsCard";

interface Props {
  userName: string;
  onServiceClick(): void;
  onLogoutClick(): void;
}

/** The waiting screen of a logged-in clerk without recent readings. */
export function LandingPage({ userName, onServiceClick, onLogoutClick }: Props) {
  return (
    <div className="landing-page">
      <PageHeader userName={userName} onServiceClick={onServiceClick} onLogoutClick={onLogoutClick} />
      <div className="landing-main">
        <div className="landing-column">
          <SafeImage className="landing-illustration" src={images.connection} alt="设备连接示意图" collapseOnError />
          <StepsCard className="landing-steps" />
        </div>
      </div>
    </div>
  );
}
